#pragma once

// The whole runtime in one include.

#include "os/cfcollections.h"
#include "os/cfconstants.h"
#include "os/cfruntime.h"
#include "os/cfstrings.h"
#include "os/cftime.h"
#include "os/cfvalues.h"
