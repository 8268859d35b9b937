#!/usr/bin/env bash
# Builds the ACL fuzz targets with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/. Needs clang and its runtime (Debian: clang, libclang-rt-14-dev). Not part of the CI build;
# the saved corpus is replayed there by the fuzz_corpus_* tests instead.
#
#   tools/fuzz/build_fuzzers.sh            build both targets
#   tools/fuzz/run_fuzzers.sh SECONDS      fuzz each target for SECONDS at low priority
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${FUZZ_OUT:-build-fuzz}
mkdir -p "$out/obj"
cxx=${CXX_FUZZ:-clang++}
jobs=${JOBS:-4}
flags="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined \
  -Isrc/core $(pkg-config --cflags Qt6Core) -fPIC"
sources="src/core/acl/acl_project_text.cpp src/core/acl/acl_section_lines.cpp src/core/acl/acl_project_parser.cpp
  src/core/acl/acl_table_layouts.cpp src/core/acl/acl_project_writers.cpp src/core/acl/acl_data_file_paths.cpp
  src/core/acl/acl_csv_import.cpp src/core/acl/acl_numeric.cpp src/core/acl/acl_data_file.cpp
  src/core/acl/acl_data_parser.cpp src/core/acl/acl_data_file_loader.cpp src/core/model/task/acl_field.cpp
  tools/fuzz/fuzz_acl_project_reader.cpp tools/fuzz/fuzz_acl_data_decoder.cpp"
# One object per source, compiled side by side; the fuzzing engine is linked in only at the end.
echo $sources | tr ' ' '\n' | xargs -P "$jobs" -I{} sh -c \
  'o='"$out"'/obj/$(echo {} | tr / _).o; '"$cxx $flags"' -fsanitize=fuzzer-no-link -c {} -o "$o"'
objects=$(ls "$out"/obj/src_core_*.o)
for target in acl_project_reader acl_data_decoder; do
  echo "linking $out/fuzz_$target"
  "$cxx" -fsanitize=fuzzer,address,undefined $objects "$out/obj/tools_fuzz_fuzz_$target.cpp.o" \
    $(pkg-config --libs Qt6Core) -o "$out/fuzz_$target"
done
