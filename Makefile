# The one entry point: make test, make demo, make bench, make format.
JOBS ?= $(shell nproc)
CMAKE_GEN := -G Ninja

.PHONY: all deps release test demo bench format clean

all: release

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

test: deps
	cmake -S . -B build-test $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
	      -DVREX_TESTS=ON -DVREX_SANITIZE=ON -DVREX_WERROR=ON
	cmake --build build-test -j $(JOBS)
	cd build-test && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j$(JOBS)

# Only what the demo runs: the console runner, the preprocessor it starts, and the example's executable,
# which the built compiler and linker make from its eTPU C source.
demo: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS) --target Vrex_CL ZELT_cpp ZELT_cc ZELT_link error_handler_libraries \
	      etpu_toggle_example
	@scripts/demo build

bench: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVREX_BENCH=ON
	cmake --build build -j $(JOBS)
	@for b in build/bin/bench_*; do echo "== $$b"; $$b; done

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf build build-test
