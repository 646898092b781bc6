#pragma once

// The three booking views with the controls they are made of.
#include "booking/lookupedit.h"
#include "booking/putawayview.h"
#include "booking/quantityedit.h"
#include "booking/relocationview.h"
#include "booking/removalview.h"
#include "booking/stockgrid.h"
