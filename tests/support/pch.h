// Precompiled header for the test programs.
#pragma once
#include "../../app/support/pch.h"
#include <gtest/gtest.h>
#include <gmock/gmock.h>
