#pragma once

namespace kto {

// Whether this process has drawn or measured text, which starts the font configuration: a batch run's
// drawing application is torn down only then (its teardown would otherwise start that configuration just
// to close it).
void markFontsUsed();
bool fontsUsed();

} // namespace kto
