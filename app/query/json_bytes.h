// Names and texts are bytes, and JSON wants UTF-8. Wherever the program writes them into JSON
// (the command line's rows and run listing, the undo journal's records) it does so one way: a
// text that is UTF-8 as a JSON string, any other as {"bytes": "<base64>"}, so that a script or
// a later run gets back the very bytes. No JSON library is needed here: each user hands in its
// own JSON type.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvex {

/// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsUtf8(std::string_view text);

/// bytes in base64 (RFC 4648, with '=' padding).
std::string Base64(std::string_view bytes);

/// The bytes of base64 text; nothing when it is not base64 as Base64 writes it.
std::optional<std::string> FromBase64(std::string_view text);

/// bytes as a JSON value of the type Json (nlohmann's, say): a string when they are UTF-8,
/// else {"bytes": "<base64>"}.
template <class Json> Json BytesToJson(std::string_view bytes)
{
    if (IsUtf8(bytes))
        return Json(std::string(bytes));
    Json value = Json::object();
    value["bytes"] = Base64(bytes);
    return value;
}

/// The bytes a value of BytesToJson holds. Throws std::runtime_error for any other value, as a
/// JSON reader does for a damaged record.
template <class Json> std::string BytesFromJson(const Json &value)
{
    if (value.is_string())
        return value.template get<std::string>();
    if (value.is_object() && value.size() == 1 && value.contains("bytes")
        && value.at("bytes").is_string())
        if (std::optional<std::string> bytes =
                FromBase64(value.at("bytes").template get<std::string>()))
            return *bytes;
    throw std::runtime_error("bad bytes");
}

} // namespace sorvex
