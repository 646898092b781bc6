#pragma once

// The views of the stock information.
#include "info/reports.h"
#include "info/shelfstockview.h"
