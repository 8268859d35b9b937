#!/usr/bin/env bash
# Builds the ACL fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/. Needs clang and its runtime (Debian: clang, libclang-rt-14-dev). Not part of the CI build;
# the saved corpus is replayed there by the fuzz_corpus_* tests instead.
#
#   tools/fuzz/build_fuzzers.sh            build both targets
#   tools/fuzz/run_fuzzers.sh SECONDS      fuzz each target for SECONDS at low priority
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build-fuzz
mkdir -p "$out"
cxx=${CXX_FUZZ:-clang++}
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -Isrc/core $(pkg-config --cflags Qt6Core) -fPIC)
sources=(src/core/acl/acl_project_text.cpp src/core/acl/acl_section_lines.cpp src/core/acl/acl_project_parser.cpp
         src/core/acl/acl_table_layouts.cpp src/core/acl/acl_project_writers.cpp src/core/acl/acl_data_file_paths.cpp
         src/core/acl/acl_csv_import.cpp src/core/acl/acl_numeric.cpp src/core/acl/acl_data_file.cpp
         src/core/acl/acl_data_parser.cpp src/core/acl/acl_data_file_loader.cpp src/core/model/acl_field.cpp)
for target in acl_project_reader acl_data_decoder; do
  echo "building $out/fuzz_$target"
  "$cxx" "${flags[@]}" tools/fuzz/fuzz_$target.cpp "${sources[@]}" $(pkg-config --libs Qt6Core) -o "$out/fuzz_$target"
done
