# The two commands a newcomer needs: `make run` and `make test`. Both install what is missing.
PRESET ?= release
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench screenshots package check-package debug asan tsan tsan-gui nogui format check-format clean

deps:
	@scripts/install-deps

build: deps
	cmake --preset $(PRESET) >/dev/null
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@scripts/run-sorvex build/$(PRESET)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# Draws the window in every mode and each dialog to build/<preset>/screenshots/*.png.
screenshots: build
	QT_QPA_PLATFORM=offscreen build/$(PRESET)/bin/sorvex-screenshots build/$(PRESET)/screenshots

# A Debian package of the build in build/<preset>/package/, then the checks a user's machine
# would make of it (scripts/check-package).
package: build
	rm -f build/$(PRESET)/package/*.deb
	cmake --build --preset $(PRESET) --target package

check-package: package
	@scripts/install-deps package
	scripts/check-package build/$(PRESET)

bench: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)
	@scripts/run-bench build/release

# Sanitizer and variant builds: `make asan`, `make tsan`, `make nogui`, `make debug`, and
# `make tsan-gui`: the window's side of a pass (its PassHost) under the thread sanitizer, the
# one window test that can run there, since the system's Qt is not instrumented.
debug asan tsan nogui tsan-gui: deps
	cmake --preset $@ >/dev/null
	cmake --build --preset $@ -j $(JOBS)
	ctest --preset $@ -j $(JOBS)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

check-format:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf build
