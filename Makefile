# The README's commands. Thin wrappers over cmake and ctest.
BUILD      ?= build
BENCHBUILD ?= build-bench
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test bench run bootstrap clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: bootstrap $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	KELM_SOURCE_DIR=$(CURDIR) KELM_BUILD_DIR=$(CURDIR)/$(BUILD) KELM_BIN=$(CURDIR)/$(BUILD)/bin \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

bench: bootstrap
	cmake -S . -B $(BENCHBUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BENCHBUILD) -j $(JOBS)
	bench/run $(BENCHBUILD)

# kelm runs in $(BUILD)/work, so that programs the user saves stay out of the
# source tree; the shipped files are named by absolute path, and the folder of
# kelm is on PATH, where $? finds the runtime's own help file.
run: build
	@mkdir -p $(BUILD)/work && cd $(BUILD)/work && BBENV=$(CURDIR)/share/bbenv \
	  BBKELMERM=$(CURDIR)/share/kelmerm BBTERM=$(CURDIR)/share/ansi.tdf BBSQLERM=$(CURDIR)/share/rpqerm \
	  KELMIPCDIR=$${KELMIPCDIR:-/tmp/kelm-$$(id -u)} PATH=$(CURDIR)/$(BUILD)/bin:$$PATH exec $(CURDIR)/$(BUILD)/bin/kelm

clean:
	rm -rf $(BUILD) $(BENCHBUILD)
