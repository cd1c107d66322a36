# Two entry points for a fresh machine:
#   make demo   build the two programs (Release) and run the whole pipeline on the bundled data
#   make test   build (Release) and run every test
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build test demo clean

all: build

build:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: CMAKE_FLAGS += -DGLYPH_BENCH=ON
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo:
	bash tools/demo.sh $(BUILD)

clean:
	rm -rf $(BUILD)
