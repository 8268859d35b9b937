#include "editors/script_load_state.h"

namespace kto {

void ScriptLoadState::begin() {
    loading_ = true;
    error_.reset();
}

void ScriptLoadState::succeed() {
    loading_ = false;
    loaded_ = true;
    error_.reset();
}

void ScriptLoadState::fail(const QString &error) {
    loading_ = false;
    loaded_ = false;
    error_ = error;
}

void ScriptLoadState::clear() {
    loading_ = false;
    loaded_ = false;
    error_.reset();
}

} // namespace kto
