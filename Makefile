# Entry points; see README.md.
.PHONY: deps demo test release asan clean

deps:
	@scripts/install-deps.sh

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan

demo: release
	@scripts/demo.sh build/release/bin

test: deps
	@scripts/test-all.sh

clean:
	rm -rf build
