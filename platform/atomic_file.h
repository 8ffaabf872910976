#pragma once
#include "platform/replacing_file.h"
