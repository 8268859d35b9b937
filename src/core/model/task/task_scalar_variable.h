#pragma once

// The record lives with the variables subsystem, which gives it its behaviour; the task model holds it.
#include "variables/task_scalar_variable.h"
