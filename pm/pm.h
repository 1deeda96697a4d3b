// The window system as the application sees it: one header for all of it.
#pragma once

#include "pmdef.h"
#include "pmwin.h"
#include "pmgpi.h"
#include "pmdos.h"
#include "pmres.h"
