#pragma once

namespace kto {

// Lets the kernel take back the pages of a read-only file mapping that lie wholly inside [begin, end): a
// long read that is done with the start of a mapped file need not keep it resident. A page touched again
// is read back from the file, so the bytes stay valid for as long as the mapping is.
void releaseMappedPages(const char *begin, const char *end);

} // namespace kto
