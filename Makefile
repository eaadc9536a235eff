# Thin wrapper: the real build is CMake.
BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: all deps deps-run configure build run test bench package install clean

all: build

# Everything: building, running, testing, measuring, packaging.
deps:
	scripts/install-deps all

# What building and running need, and no more.
deps-run:
	scripts/install-deps run

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DQUINEL_TESTS=ON -DQUINEL_BENCH=ON

build: configure
	cmake --build $(BUILD)

# Only the program and its SoundFont trial; a build folder that already has
# the tests keeps them.
run: deps-run
	[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) -DQUINEL_TESTS=OFF -DQUINEL_BENCH=OFF
	cmake --build $(BUILD) --target quinel quinel-soundfont-trial
	$(BUILD)/quinel

test: build
	scripts/run-tests $(BUILD)
	scripts/run-fuzz $(BUILD)-fuzz
	scripts/run-sanitized-tests $(BUILD)-asan

bench: build
	scripts/run-bench $(BUILD)

package: build
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
