// What the test programs' sources add to the common set.
#pragma once
#include <gtest/gtest.h>

#include "common.h"
