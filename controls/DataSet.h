#pragma once

// The dataset interface is shared with the logic libraries, which know no widgets.
#include "platform/DataSet.h"
