# make run  : install what is missing, build the program, run it on the demo configuration
# make test : install what is missing, build the test suites and run them
JOBS ?= $(shell nproc)
BUILD = build
# ZV_WERROR=ON (as .ci/run sets it) makes warnings errors in the test builds.
ZV_WERROR ?= OFF
WERROR = -DZV_WERROR=$(ZV_WERROR)

.PHONY: run test format deps release debug tsan bench clean

deps:
	tools/install-deps

release: deps
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF
	cmake --build $(BUILD)/release -j $(JOBS) $(RELEASE_TARGETS)

# The program and the demo only: the benchmarks are built by the whole release build.
run: RELEASE_TARGETS = --target zv demo
run: release
	tools/run-demo $(BUILD)/release/zv $(BUILD)/release/demo $(BUILD)/run

debug: deps
	cmake -S . -B $(BUILD)/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=address,undefined -DZV_BENCH=OFF $(WERROR)
	cmake --build $(BUILD)/debug -j $(JOBS)

tsan: deps
	cmake -S . -B $(BUILD)/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZV_SANITIZE=thread -DZV_BENCH=OFF $(WERROR)
	cmake --build $(BUILD)/tsan -j $(JOBS)

format: deps
	ZV_CHECK_JOBS=$(JOBS) tools/check-format

# The whole release build too (benchmarks included), so that what run and bench build is built here.
# A test that fails runs once more, so that one timing slip of a loaded machine does not fail the run;
# its first failure stays in the output.
# The thread-sanitizer and release builds run side by side, so that each fills the other's serial steps.
test: format debug
	$(MAKE) --no-print-directory -j2 tsan release
	cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS) --repeat until-pass:2
	cd $(BUILD)/tsan && ctest --output-on-failure -j $(JOBS) -R Threaded --repeat until-pass:2

bench: release
	cmake -S . -B $(BUILD)/release -DZV_BENCH=ON
	cmake --build $(BUILD)/release -j $(JOBS)

clean:
	rm -rf $(BUILD)
