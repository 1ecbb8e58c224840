// What the test programs' sources add to the common set.
#pragma once
#include "common.h"

#include <gtest/gtest.h>
