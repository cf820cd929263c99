# SORVEX_SANITIZE holds a list such as "address;undefined" or "thread".
if(SORVEX_SANITIZE)
  list(JOIN SORVEX_SANITIZE "," _sorvex_san)
  add_compile_options(-fsanitize=${_sorvex_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_sorvex_san})
endif()
