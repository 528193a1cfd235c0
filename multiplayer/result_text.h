// The words for a session result, as the error boxes show them.
#pragma once

#include "platform/net_session.h"

// "(NAME)\nexplanation" for a known failure code, else "Unknown error!".
const char* ResultText(platform::NetResult result);
