// What a service request needs from the running program: the settings, the
// cipher module and the transports. Wired once at start-up and lent to every
// XmlProtocol; outlives them all.
#pragma once

#include "app/AppState.h"

class CAESLib;
class Transports;

struct ServiceEnv {
    AppState& app;
    const CAESLib& aes;
    Transports& transports;
};
