# Two entry points for a fresh machine:
#   make demo   build the two programs (Release) and run the whole pipeline on the bundled data
#   make test   build (Release) and run every test
# Each first installs the Debian packages it needs that are missing
# (tools/install-deps.sh: the build's, and for make test the tests' too).
BUILD ?= build
JOBS ?= $(shell nproc)
DEPS = build

.PHONY: all build test demo clean

all: build

build:
	bash tools/install-deps.sh $(DEPS)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: DEPS = test
test: CMAKE_FLAGS += -DGLYPH_BENCH=ON
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo:
	bash tools/install-deps.sh build
	bash tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
