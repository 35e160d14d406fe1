# make run   bootstrap, build the interface and the host, start the program
# make test  bootstrap, build everything with sanitizers, run every test
# make unit  build and run the unit tests alone (no bootstrap, no interface export)
# make mutate  mutation testing of the interface's VPN manager, gate and badge
.PHONY: mutate run test unit bootstrap app host host-test host-tsan fuzz windows format-check typecheck \
        release-build clean

JOBS ?= $(shell nproc)
# Screenshots of the page tests land in app/test-artifacts and the mutation runs' reports in
# app/reports (app/.stryker-tmp while they run): not sources of the export.
APP_SOURCES := $(shell find app -path app/node_modules -prune -o -path app/dist -prune -o -path app/test-artifacts -prune -o -path app/.expo -prune -o -path app/reports -prune -o -path app/.stryker-tmp -prune -o -type f -print 2>/dev/null)

bootstrap:
	scripts/bootstrap

app/dist/index.html: $(APP_SOURCES)
	cd app && npm run export

app: bootstrap app/dist/index.html

host: app
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUVRA_TESTS=OFF
	cmake --build build/release -j $(JOBS)

run: host
	./build/release/src/main/nuvra-desktop

host-test: app
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVRA_SANITIZE=ON -DNUVRA_TEST_SERVICE_PINS=ON
	cmake --build build/test -j $(JOBS)

# The unit tests (beside the code under src/, label "unit") in a build of their own. They
# need neither the packages' bootstrap nor the interface's export.
unit:
	cmake -S . -B build/unit -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVRA_SANITIZE=ON
	cmake --build build/unit -j $(JOBS) --target unit_tests
	cd build/unit && ctest --output-on-failure -j $(JOBS) -L unit

# The threaded parts again under ThreadSanitizer: the test executables labelled "tsan"
# (every test that starts a thread: the process reaper, the tunnel's worker threads alone
# and against a real peer, the name resolver and fetch guard, the event loop's posts, the
# helper link and the real helper process, the update clean-up, the command runtime, the
# VPN commands and key vault over it).
host-tsan: app
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVRA_TSAN=ON
	cmake --build build/tsan -j $(JOBS) --target tsan_tests

fuzz: app
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNUVRA_FUZZ=ON -DNUVRA_TESTS=OFF
	cmake --build build/fuzz -j $(JOBS) --target fuzzers
	scripts/run-fuzzers build/fuzz/fuzzers

# The Windows target: the platform layer and what builds without third-party libraries,
# cross-compiled with mingw-w64; its tests run under Wine (scripts/wine-run).
windows: bootstrap
	cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_TOOLCHAIN_FILE=cmake/MingwToolchain.cmake
	cmake --build build/windows -j $(JOBS)

test: host-test host-tsan fuzz windows
	cd app && npm test
	cd build/windows && ctest --output-on-failure -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L tsan
	cd build/test && ctest --output-on-failure -j $(JOBS)

# Checks CI makes besides the tests: every C++ file of the tree as clang-format would
# write it, no module including a header of a module above it or of a library its own
# CMake files do not declare, the interface's TypeScript types, and the Release
# configuration (with the tests' drivers and the benchmarks) building, as the README's
# benchmark build does.
format-check:
	git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
	scripts/check-module-order

typecheck: bootstrap
	cd app && npm run typecheck

# Mutation testing of the interface's VPN manager, gate and badge with Stryker (a few
# minutes, so not part of make test); the report lands in app/reports/mutation.
mutate: bootstrap
	cd app && npm run mutate

release-build: app
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS)

clean:
	rm -rf build app/dist
