# Front door: `make` sets up, builds the three targets (native, win32, win64) and runs the
# example host on each; `make test` runs the whole test suite on all three; `make check` runs
# the native tests under the sanitizers and fuzzes the library.
.PHONY: all help deps deps-check build build-native build-win32 build-win64 test check coverage \
        bench bench-shapes package sign wheel deb library clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages: the native tool chain and test libraries; for the Windows modules LLVM 19's
# clang, lld and tools (llvm-dlltool, llvm-objcopy, clang-cl for the MSVC-style builds), the
# mingw-w64 headers, libraries and C++ run-time of the cross compilers, and 32- and 64-bit Wine;
# Ninja, for the MSVC-style build test; Mono, for the README's P/Invoke snippet.
# osslsigncode and openssl, for `make sign` and its test; python3-build, python3-hatchling and
# python3-venv, for `make wheel` and its test; debhelper, dpkg-dev and lintian, for `make deb`
# and its test.
PACKAGES := cmake make g++ pkg-config binutils python3 git libgtest-dev googletest \
            libbenchmark-dev clang clang-tools lld llvm clang-19 lld-19 llvm-19 \
            g++-mingw-w64-i686 g++-mingw-w64-x86-64 \
            mingw-w64-tools ninja-build wine wine32:i386 wine64 mono-mcs mono-runtime \
            osslsigncode openssl python3-build python3-hatchling python3-venv \
            debhelper dpkg-dev lintian

# What building the Linux library alone needs (`make library`).
LIBRARY_PACKAGES := cmake make g++

# What `make check` needs on top: clang, with its sanitizer and libFuzzer run-times, and the
# 32-bit C and C++ libraries for the i386 fuzzer.
CHECK_PACKAGES := clang libclang-rt-14-dev llvm gcc-multilib g++-multilib lib32stdc++-12-dev

WINE_RUN := build/win32/wine-run.sh
WINE64_RUN := build/win64/wine-run.sh

# The fuzzer stops after FUZZ_SECONDS or FUZZ_RUNS inputs, whichever comes first.
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= 50000000

all: build
	@echo "native: korvane_host 7,8,9 3"
	@build/native/korvane_host 7,8,9 3
	@$(WINE_RUN) --init
	@echo "win32 (Wine): korvane_host.exe 7,8,9 3"
	@$(WINE_RUN) build/win32/korvane_host.exe 7,8,9 3
	@$(WINE64_RUN) --init
	@echo "win64 (64-bit Wine): korvane_host.exe 7,8,9 3"
	@$(WINE64_RUN) build/win64/korvane_host.exe 7,8,9 3

help:
	@echo "Korvane's front door:"
	@echo "  make            install what is missing, build every target, run the example host on each"
	@echo "  make test       run the whole test suite on every target (Windows ones under Wine)"
	@echo "  make check      run the native tests unoptimised, under ASan+UBSan and TSan, then fuzz (x86-64, i386)"
	@echo "  make coverage   build the native tests with coverage, run them, report on src/"
	@echo "  make bench      time the library against the reference loops, natively and under Wine (x86, x64)"
	@echo "  make bench-shapes  time it against the tuned loop on lists of many other shapes"
	@echo "  make package    write the Windows zips (x86, x64), the Linux tarball and SHA256SUMS into build/package"
	@echo "  make library    install only what the Linux library needs, and build it alone into build/library"
	@echo "  make deb        the Debian packages libkorvane1 and libkorvane-dev into build/package/deb"
	@echo "  make wheel      the Python wheels (Linux x86-64, win32, win_amd64) into build/package/python"
	@echo "  make sign       the Windows zips signed (KORVANE_SIGN_PKCS12, KORVANE_SIGN_PASSWORD) into build/package/signed"
	@echo "  make deps       install the Debian packages the build needs (as root)"
	@echo "  make clean      remove the build folder"
	@echo "  make help       print this list"

deps:
	@sh cmake/install-deps.sh $(PACKAGES)

build: build-native build-win32 build-win64

build-native: deps
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

build-win32: deps
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

build-win64: deps
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS)

# Every suite always runs; the target fails if any does.
test: build
	@status=0; \
	ctest --preset native -j $(JOBS) || status=1; \
	ctest --preset win32 -j $(JOBS) || status=1; \
	ctest --preset win64 -j $(JOBS) || status=1; \
	exit $$status

deps-check:
	@sh cmake/install-deps.sh $(PACKAGES) $(CHECK_PACKAGES)

# An unoptimised (Debug) build of the native tests; ASan+UBSan with leak checking, then TSan, on
# the native tests (the TSan build also builds the benchmarks, natively built with clang nowhere
# else); then the fuzzer, with ASan and UBSan, from the seed corpus: for x86-64 and for 32-bit
# x86 (the block width Korvane.dll uses).
check: deps-check
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)
	@# The README's snippets and the packages' tests under a multi-config generator, in two
	@# of its configurations, as Windows developers and IDEs configure.
	cmake -S . -B build/multi-config -G "Ninja Multi-Config"
	cmake --build build/multi-config --config Debug -j $(JOBS)
	cmake --build build/multi-config --config Release -j $(JOBS)
	ctest --test-dir build/multi-config -C Debug -j $(JOBS) -R "readme|consumer|python|debian"
	ctest --test-dir build/multi-config -C Release -j $(JOBS) -R "readme|consumer"
	$(MAKE) fuzz-fuzz fuzz-fuzz32

# fuzz-PRESET: builds that preset's fuzzer and runs it from the seed corpus.
fuzz-%:
	cmake --preset $*
	cmake --build --preset $* -j $(JOBS)
	mkdir -p build/$*/corpus
	build/$*/korvane_fuzzer -max_total_time=$(FUZZ_SECONDS) -runs=$(FUZZ_RUNS) \
	  -print_final_stats=1 build/$*/corpus tests/fuzz/corpus

# The native tests with clang's source-based coverage, and a report of src/ (to read, not a gate).
COVERAGE := build/coverage
coverage: deps-check
	cmake --preset coverage
	cmake --build --preset coverage -j $(JOBS)
	rm -rf $(COVERAGE)/profiles
	ctest --preset coverage -j $(JOBS)
	llvm-profdata merge -sparse $(COVERAGE)/profiles/*.profraw -o $(COVERAGE)/korvane.profdata
	llvm-cov report -instr-profile=$(COVERAGE)/korvane.profdata -show-branch-summary \
	  $(COVERAGE)/libKorvane.so -object $(COVERAGE)/scanner_test -object $(COVERAGE)/behaviour_test \
	  -object $(COVERAGE)/thread_test $(CURDIR)/src

# Times ours against a tuned scalar loop, strtok+atoi, the comma-only floor and the heap buffer
# alone, natively and, under Wine, both Windows modules. Natively each benchmark runs three
# times, interleaved at random; the table takes the best. BENCH_ARGS passes a text the Wine
# runs' workloads must contain.
BENCH_ARGS ?=
bench: build
	build/native/korvane_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
	  --benchmark_report_aggregates_only=true
	@$(WINE_RUN) --init
	$(WINE_RUN) build/win32/korvane_bench.exe $(BENCH_ARGS)
	@$(WINE64_RUN) --init
	$(WINE64_RUN) build/win64/korvane_bench.exe $(BENCH_ARGS)

# Times ours against the tuned scalar loop on lists of many shapes the benchmark does not name,
# natively and under Wine. SHAPES_ARGS passes the seconds per shape, a ratio below which alone
# shapes are listed, and a text the shapes run must contain (bench/shapes.cpp).
SHAPES_ARGS ?=
bench-shapes: build
	build/native/korvane_shapes $(SHAPES_ARGS)
	@$(WINE_RUN) --init
	$(WINE_RUN) build/win32/korvane_shapes.exe $(SHAPES_ARGS)
	@$(WINE64_RUN) --init
	$(WINE64_RUN) build/win64/korvane_shapes.exe $(SHAPES_ARGS)

# The Windows release zips (x86 and x64) and the Linux binary tarball, with their SHA256SUMS,
# in build/package; two runs over the same builds give the same bytes.
package: build
	python3 cmake/package.py build/package build/win32 build/win64 build/native

# The Linux library alone, without tests, examples or benchmark: only a compiler and CMake.
library:
	@sh cmake/install-deps.sh $(LIBRARY_PACKAGES)
	cmake -S . -B build/library -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF \
	  -DKORVANE_BUILD_EXAMPLES=OFF -DKORVANE_BUILD_BENCH=OFF
	cmake --build build/library -j $(JOBS)

# The Debian packages, built from debian/ with Debian's own tools in a copy of the tree.
deb:
	@sh cmake/install-deps.sh $(LIBRARY_PACKAGES) debhelper dpkg-dev
	sh cmake/deb.sh . build/package/deb

# The Python wheels, one for each target's module, built offline with Debian's python3-build.
wheel: build
	/usr/bin/python3 cmake/wheel.py build/package/python build/native build/win32 build/win64

# The Windows zips with every module and program signed with Authenticode, by the certificate
# in the PKCS#12 file KORVANE_SIGN_PKCS12 names (password in KORVANE_SIGN_PASSWORD).
sign: build-win32 build-win64
	python3 cmake/package.py --sign build/package/signed build/win32 build/win64

clean:
	rm -rf build
