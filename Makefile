# The two commands of the README: `make run` and `make test`.
# Both install what is missing (scripts/install-deps), configure and build.

JOBS ?= $(shell nproc)

.PHONY: all deps build build-asan build-tsan web run test package bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	@[ -f build/build.ninja ] || cmake --preset default
	cmake --build --preset default -j $(JOBS)

build-asan: deps
	@[ -f build-asan/build.ninja ] || cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

build-tsan: deps
	@[ -f build-tsan/build.ninja ] || cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)

# The library as WebAssembly: the npm package and the page, into build-web/.
web: deps
	JOBS=$(JOBS) scripts/build-web

run: build
	@scripts/run-app

test: build build-asan build-tsan web
	ctest --preset default -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

package: build
	cmake --build --preset default --target package

# Each benchmark runs whatever another reported; the target fails at the end
# when any of them missed a figure.
bench: build web
	@status=0; \
	build/bench/quendle-bench || status=1; \
	PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py || status=1; \
	node bench/bench_web.mjs || status=1; \
	exit $$status

fuzz: deps
	@[ -f build-fuzz/build.ninja ] || cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-fuzz build-web
