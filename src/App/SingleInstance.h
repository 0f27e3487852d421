#pragma once

#include "App/LaunchArguments.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>

#include <sys/types.h>

#include <utility>
#include <vector>

// One application per user session. The first launch listens on a local socket in a folder only
// its user can enter; a later launch hands its trail paths and "--screen" to it and exits, so two
// processes never write one alert history or show two tray icons.
namespace SingleInstance {

// How long a later launch waits for the running instance's answer, and how long the running
// instance waits for a complete request on a connection.
constexpr int answerTimeoutMs = 10000;
constexpr int requestTimeoutMs = 5000;
// Connections the running instance keeps open at once; at the cap, a new one closes the one idle
// longest.
constexpr int maximumConnections = 16;

// Whether `folder` is a folder (not a link to one) owned by this user with mode 0700. Otherwise
// false with *problem saying what is wrong.
bool isPrivateFolder(const QByteArray &folder, QString *problem);

// $XDG_RUNTIME_DIR/quillmarsh.socket when that folder is private to the user, else
// quillmarsh.socket in the folder quillmarsh of the user's cache ($XDG_CACHE_HOME when it is
// absolute, or ~/.cache), made here with mode 0700. A cache that is a link is taken where it leads,
// under the same checks. Empty, with *problem set, when that folder is not private or the cache is
// not the user's own. The path's own bytes, which need not be UTF-8.
QByteArray socketPath(QString *problem = nullptr);

// Whether a socket can be reached at `path`: a local socket's address holds only so many bytes.
bool fitsSocketAddress(const QByteArray &path);

// What a later launch hands over: only the screen and the paths (already absolute), the paths'
// bytes in base64 so that a name that is not UTF-8 arrives as it was given.
QByteArray encode(const LaunchRequest &request);
std::optional<LaunchRequest> decode(const QByteArray &message);

// The name taken by a socket that listens there, before any of the application's objects exist:
// a launch that comes meanwhile finds it and waits in its queue until the event loop answers.
// Removes the name when it ends, while the name still stands for its socket.
class Claim {
public:
    enum class Outcome {
        listening, // the name is this claim's
        held,      // another process listens at the name
        failed,    // no socket could be made or named there
    };
    Claim() = default;
    Claim(Claim &&other) noexcept;
    Claim &operator=(Claim &&other) noexcept;
    ~Claim();

    // On a claim that holds nothing. Whatever is at the name is replaced only when nothing accepts
    // a connection on it: a live instance keeps its socket however slow it is to answer.
    Outcome take(const QByteArray &path);
    bool isListening() const { return m_socket >= 0; }
    // Hands the listening socket over to its new owner; the claim still removes the name.
    int releaseSocket() { return std::exchange(m_socket, -1); }
    // Closes the socket if still held, and removes the name if it is still this claim's.
    void release();

private:
    int m_socket = -1;
    // The folder open here, and the name's file when it was made.
    int m_folder = -1;
    QByteArray m_name;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

enum class Handover {
    none,       // nothing listens there (no socket, or one a process that is gone left behind)
    handed,     // the running instance confirmed
    unanswered, // something of ours listens but gave no answer in time: alive, yet busy or stopped
    foreign,    // the listener is another user's process; nothing was sent
};
// Hands the request to a running instance, before any window exists. Sends nothing unless the
// listener runs as this user.
Handover forward(const QByteArray &path, const LaunchRequest &request, int timeoutMs = answerTimeoutMs);

// How a launch starts: handed over to the instance listening at the path, or, when none does, the
// instance itself, holding the name. Of launches at once, the one that takes the name first is the
// instance and the others hand over to it.
struct Launch {
    Handover handover = Handover::none;
    Claim claim; // listening when this launch is the instance
};
Launch handOverOrClaim(const QByteArray &path, const LaunchRequest &request, int timeoutMs = answerTimeoutMs);

} // namespace SingleInstance

// The running instance's end: emits each request a later launch hands over.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;
    // Listens at path, by its bytes, as a claim taken there would.
    bool listen(const QByteArray &path);
    // Takes over the claim's socket; false, the claim released, when it holds none.
    bool listen(SingleInstance::Claim claim);
    // Stops listening and removes the socket, if the file at the path is still the one it made.
    void close();
    // Connections open now.
    int openConnections() const { return int(m_connections.size()); }

signals:
    void requestReceived(const LaunchRequest &request);

private:
    void accept();

    struct Connection {
        QLocalSocket *socket = nullptr;
        qint64 lastActive = 0; // when it was accepted or last sent bytes, on m_clock
    };

    // Declared before the server: its sockets, destroyed with it, erase themselves from the list.
    std::vector<Connection> m_connections;
    QElapsedTimer m_clock;
    QLocalServer m_server;
    SingleInstance::Claim m_claim;
};
