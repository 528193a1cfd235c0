/*
 * Turns a session result code into text for an error box by searching a constant table from top to
 * bottom. Each row pairs a code with its symbolic name and an explanation, and a code without a
 * row gets a general text. The session manager's CheckResult puts its own context in front of what
 * is returned here. Nothing is allocated or changed, so a lookup has no effect on later ones.
 */
#include "multiplayer/result_text.h"

#include <array>

namespace {

// One row of the table. Both members are constant expressions, which lets the whole table be built
// at compile time.
struct ResultEntry {
    // Compared for exact equality, so a code that differs in any bit from the listed one does not
    // match.
    platform::NetResult code;
    // A string literal, which lives as long as the program. Callers may keep the pointer and must
    // not free it.
    const char* text;
};

// The size has to follow the rows. One row too many does not compile, but one too few compiles and
// leaves a last entry with a null text, which CheckResult would then append to a string. In each
// text the line break after the closing bracket puts the explanation on its own line below the
// name.
constexpr std::array<ResultEntry, 38> kResultTexts{{
    {platform::DPERR_UNSUPPORTED,
     "(DPERR_UNSUPPORTED)\nThe function is not available in this implementation"},
    {platform::DPERR_NOINTERFACE, "(DPERR_NOINTERFACE)\nThe interface is not supported"},
    {platform::DPERR_GENERIC, "(DPERR_GENERIC)\nAn undefined error condition occurred"},
    {platform::CLASS_E_NOAGGREGATION,
     "(CLASS_E_NOAGGREGATION)\nA non-NULL value was passed for the pUnkOuter parameter in "
     "DirectPlayCreate, DirectPlayLobbyCreate, or IDirectPlayLobby::Connect"},
    {platform::DPERR_OUTOFMEMORY,
     "(DPERR_OUTOFMEMORY)\nThere is insufficient memory to perform the requested operation"},
    {platform::DPERR_INVALIDPARAMS,
     "(DPERR_INVALIDPARAMS)\nOne or more of the parameters passed to the function are invalid"},
    {platform::DPERR_ALREADYINITIALIZED,
     "(DPERR_ALREADYINITIALIZED)\nThis object is already initialized"},
    {platform::DPERR_ACCESSDENIED,
     "(DPERR_ACCESSDENIED)\nThe session is full or an incorrect password was supplied"},
    {platform::DPERR_ACTIVEPLAYERS,
     "(DPERR_ACTIVEPLAYERS)\nThe requested operation cannot be performed because there are "
     "existing active players"},
    {platform::DPERR_BUFFERTOOSMALL,
     "(DPERR_BUFFERTOOSMALL)\nThe supplied buffer is not large enough to contain the requested "
     "data"},
    {platform::DPERR_CANTADDPLAYER,
     "(DPERR_CANTADDPLAYER)\nThe player cannot be added to the session"},
    {platform::DPERR_CANTCREATEGROUP, "(DPERR_CANTCREATEGROUP)\nA new group cannot be created"},
    {platform::DPERR_CANTCREATEPLAYER, "(DPERR_CANTCREATEPLAYER)\nA new player cannot be created"},
    {platform::DPERR_CANTCREATESESSION,
     "(DPERR_CANTCREATESESSION)\nA new session cannot be created"},
    {platform::DPERR_CAPSNOTAVAILABLEYET,
     "(DPERR_CAPSNOTAVAILABLEYET)\nThe capabilities of the DirectPlay object have not been "
     "determined yet. This error will occur if the DirectPlay object is implemented on a "
     "connectivity solution that requires polling to determine available bandwidth and latency"},
    {platform::DPERR_EXCEPTION,
     "(DPERR_EXCEPTION)\nAn exception occurred when processing the request"},
    {platform::DPERR_INVALIDFLAGS,
     "(DPERR_INVALIDFLAGS)\nThe flags passed to this function are invalid"},
    {platform::DPERR_INVALIDOBJECT,
     "(DPERR_INVALIDOBJECT)\nThe DirectPlay object pointer is invalid"},
    {platform::DPERR_INVALIDPLAYER,
     "(DPERR_INVALIDPLAYER)\nThe player ID is not recognized as a valid player ID for this game "
     "session"},
    {platform::DPERR_NOCAPS,
     "(DPERR_NOCAPS)\nThe communication link that DirectPlay is attempting to use is not capable "
     "of this function"},
    {platform::DPERR_NOCONNECTION, "(DPERR_NOCONNECTION)\nNo communication link was established"},
    {platform::DPERR_NOMESSAGES, "(DPERR_NOMESSAGES)\nThere are no messages to be received"},
    {platform::DPERR_NONAMESERVERFOUND,
     "(DPERR_NONAMESERVERFOUND)\nNo name server (host) could be found or created. A host must "
     "exist to create a player"},
    {platform::DPERR_NOPLAYERS, "(DPERR_NOPLAYERS)\nThere are no active players in the session"},
    {platform::DPERR_NOSESSIONS,
     "(DPERR_NOSESSIONS)\nThere are no existing sessions for this game"},
    {platform::DPERR_SENDTOOBIG,
     "(DPERR_SENDTOOBIG)\nThe message buffer passed to the IDirectPlay2::Send method is larger "
     "than allowed"},
    {platform::DPERR_TIMEOUT,
     "(DPERR_TIMEOUT)\nThe operation could not be completed in the specified time"},
    {platform::DPERR_UNAVAILABLE,
     "(DPERR_UNAVAILABLE)\nThe requested function is not available at this time"},
    {platform::DPERR_BUSY, "(DPERR_BUSY)\nThe DirectPlay message queue is full"},
    {platform::DPERR_USERCANCEL,
     "(DPERR_USERCANCEL)\nThe user canceled the connection process during a call to the "
     "IDirectPlay2::Open method"},
    {platform::DPERR_PLAYERLOST,
     "(DPERR_PLAYERLOST)\nA player has lost the connection to the session"},
    {platform::DPERR_SESSIONLOST,
     "(DPERR_SESSIONLOST)\nThe connection to the session has been lost"},
    {platform::DPERR_BUFFERTOOLARGE,
     "(DPERR_BUFFERTOOLARGE)\nThe data buffer is too large to store"},
    {platform::DPERR_CANTCREATEPROCESS, "(DPERR_CANTCREATEPROCESS)\nCannot start the application"},
    {platform::DPERR_APPNOTSTARTED,
     "(DPERR_APPNOTSTARTED)\nThe application has not been started yet"},
    {platform::DPERR_INVALIDINTERFACE,
     "(DPERR_INVALIDINTERFACE)\nThe interface parameter is invalid"},
    {platform::DPERR_UNKNOWNAPPLICATION,
     "(DPERR_UNKNOWNAPPLICATION)\nAn unknown application was specified"},
    {platform::DPERR_NOTLOBBIED,
     "(DPERR_NOTLOBBIED)\nReturned by the IDirectPlayLobby::Connect method if the application was "
     "not started by using the IDirectPlayLobby::RunApplication method"},
}};

}  // namespace

// The result is not null for any code, so callers can append it without a test. For DPERR_BUSY it
// is "(DPERR_BUSY)", a line break and "The DirectPlay message queue is full". Success has no row
// of its own and would read as an unknown error; CheckResult therefore returns before the lookup
// when the result is DP_OK.
const char* ResultText(platform::NetResult result) {
    // A plain search is enough for 38 rows, and it leaves their order free as long as no code
    // appears twice. If one did, the upper row would win.
    for (const ResultEntry& entry : kResultTexts) {
        if (entry.code == result) return entry.text;
    }
    // Also reached by failure codes that the platform layer may return but the table does not
    // list; the number itself is not shown.
    return "Unknown error!";
}
