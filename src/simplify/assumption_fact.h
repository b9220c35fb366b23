// Assumed facts about expressions: the record lives with the expression
// pool (kernel/assumption_fact.h), beneath every layer that assumes facts or
// logs side conditions.
#pragma once

#include "kernel/assumption_fact.h"
