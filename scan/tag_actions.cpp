#include "sorvexscan.h"
