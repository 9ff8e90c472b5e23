// The network thread owns the socket (a curl easy handle driven through a multi handle, so that
// stop() can wake it at once) and fills the download buffer; it waits when the buffer is full,
// so no data is dropped, and splits in-band metadata off the audio before it reaches the buffer.
#include "connection.h"
#include "threadname.h"

#include "channel.h"
#include "curl_settings.h"
#include "log.h"

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <pthread.h>

namespace sa {

namespace {

// Bounds the sum of all header lines of one connection, redirects included.
constexpr size_t kMaxHeaderBytes = 64 * 1024;
constexpr long kMaxRedirects = 8;
// How soon a waiting creator notices its caller's abort flag.
constexpr std::chrono::milliseconds kAbortPoll{25};

// Shared by all connections, so that curl's global set-up runs once however many threads create
// one.
std::once_flag curlInitOnce;

// The URL without "user:password@", for log lines.
std::string redacted(const std::string& url)
{
    size_t scheme = url.find("://");
    size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    size_t hostEnd = url.find_first_of("/?#", hostStart);
    size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() : hostEnd);
    if (at == std::string::npos || at < hostStart)
        return url;
    return url.substr(0, hostStart) + url.substr(at + 1);
}

// Failures to reach or talk to the host, TLS ones included, all become BASS_ERROR_NONET; a code
// not listed here becomes BASS_ERROR_UNKNOWN.
int errorForCurl(CURLcode rc)
{
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return BASS_ERROR_NONET;
    case CURLE_OPERATION_TIMEDOUT:
        return BASS_ERROR_TIMEOUT;
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_HTTP_RETURNED_ERROR:
        return BASS_ERROR_FILEOPEN;
    case CURLE_OUT_OF_MEMORY:
        return BASS_ERROR_MEM;
    default:
        return BASS_ERROR_UNKNOWN;
    }
}

}  // namespace

// The settings are this connection's own constant copy, so its threads read them without a lock.
// No thread runs until start().
Connection::Connection(std::string url, NetSettings settings, size_t initialCapacity, ConnectionEvents& events)
    : url_(std::move(url)), settings_(std::move(settings)), events_(events), ring_(initialCapacity)
{
    std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Connection::~Connection()
{
    stop();
}

void Connection::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the thread exists, because both stalled() and waitUntil() measure silence
        // from this time; a default time point would look like a time-out at once.
        lastProgress_ = std::chrono::steady_clock::now();
    }
    thread_ = std::thread(&Connection::run, this);
}

// Each step reaches a different sleeper: stopping_ ends the waits on changed_, abort_ ends the
// transfer loop and curl's progress callback, and curl_multi_wakeup() cuts short a poll in
// progress. Once the thread is joined a further call finds nothing to join, so the destructor may
// follow an explicit stop().
void Connection::stop()
{
    {
        // Changed under the mutex so that a waiter cannot test the old value and then fall asleep
        // after the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    abort_ = true;
    changed_.notify_all();
    {
        std::lock_guard<std::mutex> lock(multiMutex_);
        if (multi_)
            curl_multi_wakeup(multi_);
    }
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            logLine("a connection was stopped from its own thread");
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void Connection::wakeReaders()
{
    // A reader's cancel flag is not guarded by this mutex. Taking it here means a reader that has
    // just seen the flag unset is already waiting when the notification comes, provided the caller
    // set the flag first.
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
}

size_t Connection::read(uint8_t* out, size_t size, const std::atomic<bool>& cancel)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return fill_ > 0 || ended_ || stopping_ || cancel; });
    // ended_ is not tested here: what is still buffered after the end of the download is handed
    // out first, and 0 follows once the buffer is empty. A stop or cancel returns 0 even with data
    // left.
    if (fill_ == 0 || stopping_ || cancel)
        return 0;
    size_t n = std::min(size, fill_);
    // The unread bytes may wrap round the end of the ring. With a ring of 10, readPos_ 8 and 4
    // bytes to copy, 2 come from the end and 2 from the start, and readPos_ becomes 2.
    size_t first = std::min(n, ring_.size() - readPos_);
    memcpy(out, ring_.data() + readPos_, first);
    memcpy(out + first, ring_.data(), n - first);
    readPos_ = (readPos_ + n) % ring_.size();
    fill_ -= n;
    consumed_ += n;
    // The network thread may be asleep in pushAudio(), waiting for this room.
    changed_.notify_all();
    return n;
}

// Does not wait: the result is shorter than asked, or empty, when less is buffered.
std::vector<uint8_t> Connection::peek(size_t max) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = std::min(max, fill_);
    std::vector<uint8_t> out(n);
    if (n == 0)
        return out;
    size_t first = std::min(n, ring_.size() - readPos_);
    memcpy(out.data(), ring_.data() + readPos_, first);
    memcpy(out.data() + first, ring_.data(), n - first);
    return out;
}

void Connection::setCapacity(size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The floor of 1 keeps the ring size valid as a divisor in read() and pushAudio().
    size_t capacity = std::max({bytes, fill_, size_t(1)});
    std::vector<uint8_t> ring(capacity);
    if (fill_ > 0) {
        // The unread bytes are laid out from the start of the new ring, which is why readPos_ can
        // go back to 0.
        size_t first = std::min(fill_, ring_.size() - readPos_);
        memcpy(ring.data(), ring_.data() + readPos_, first);
        memcpy(ring.data() + first, ring_.data(), fill_ - first);
    }
    ring_.swap(ring);
    readPos_ = 0;
    // A larger ring gives a blocked pushAudio() room without any read.
    changed_.notify_all();
}

// The order of the tests decides the answer when several hold: a stop or the caller's abort wins
// over an error, an error over data that did arrive, and enough data over the end or a time-out.
// The tests are repeated after each wake-up, so a spurious one does no harm.
Connection::Wait Connection::waitUntil(uint64_t bytes, bool untilEnd, const WaitLimits& limits)
{
    const auto timeout = std::chrono::milliseconds(settings_.timeoutMs);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            return Wait::Stopped;
        if (limits.abort && *limits.abort)
            return Wait::Aborted;
        if (error_)
            return Wait::Failed;
        // downloaded_ is a running total, so bytes already read still count. With bytes 0 the
        // condition means "headers are in" for waitForData(), but must not hold for
        // waitForEndOrSize(), which then waits for the end itself.
        if (headersDone_ && downloaded_ >= bytes && (!untilEnd || bytes > 0))
            return Wait::Ready;
        if (ended_)
            return untilEnd ? Wait::Ready : Wait::Ended;
        const auto now = std::chrono::steady_clock::now();
        // Recomputed each round, since every arrival moves lastProgress_ on; limits.deadline stays
        // fixed.
        const auto quiet = lastProgress_ + timeout;
        if (now >= quiet)
            return Wait::TimedOut;
        if (now >= limits.deadline)
            return Wait::Overdue;
        auto until = std::min(quiet, limits.deadline);
        if (limits.abort)
            until = std::min(until, now + kAbortPoll);
        changed_.wait_until(lock, until);
    }
}

Connection::Wait Connection::waitForData(uint64_t bytes, const WaitLimits& limits)
{
    return waitUntil(bytes, false, limits);
}

Connection::Wait Connection::waitForEndOrSize(uint64_t bytes, const WaitLimits& limits)
{
    return waitUntil(bytes, true, limits);
}

uint64_t Connection::downloaded() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return downloaded_;
}

uint64_t Connection::consumed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return consumed_;
}

size_t Connection::buffered() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fill_;
}

size_t Connection::capacity() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ring_.size();
}

bool Connection::ended() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

// finish() also uses this, to tell whether headersComplete() has already recorded an error.
int Connection::errorCode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

std::string Connection::errorText() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return errorText_;
}

HeaderBlock Connection::headers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return headers_;
}

// Called by curl for each header line. Returning anything but the size given makes curl abort the
// transfer, which is how oversized headers are refused.
size_t Connection::onHeaderLine(char* data, size_t size, size_t count, void* userdata)
{
    auto* self = static_cast<Connection*>(userdata);
    size_t n = size * count;
    // Not reset when headerText_ is cleared for a new response, so a long redirect chain cannot
    // get round the limit.
    self->headerBytes_ += n;
    if (self->headerBytes_ > kMaxHeaderBytes) {
        self->headerTooLarge_ = true;
        return 0;
    }
    std::string_view line(data, n);
    // Each response of a redirect chain (and a proxy's CONNECT answer) starts over.
    if (parseStatusCode(line))
        self->headerText_.clear();
    self->headerText_.append(line);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        // Header lines count as progress too, so a slow answer is not taken for silence.
        self->lastProgress_ = std::chrono::steady_clock::now();
    }
    return n;
}

// Runs once per transfer, at the first body bytes or, for an empty body, from finish(). By then
// headerText_ holds the last response alone. Returns false for an error status, which makes
// onBody() abort.
bool Connection::headersComplete(void* curl)
{
    long status = 0;
    curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_RESPONSE_CODE, &status);
    HeaderBlock headers = parseHeaderBlock(headerText_);
    int error = 0;
    // curl follows redirects itself, so a 3xx that gets this far is a final answer without a
    // stream. Status 0, no code known, is let through.
    if (status >= 300 || (status > 0 && status < 200)) {
        logLine("%s answered %ld", redacted(url_).c_str(), status);
        error = BASS_ERROR_FILEOPEN;
    }
    int64_t metaint = 0;
    std::string metaintText = headerValue(headers, "icy-metaint");
    if (!metaintText.empty()) {
        metaint = parseMetaint(metaintText);
        if (!metaint)
            logLine("ignored icy-metaint \"%.40s\": in-band titles are not split off", metaintText.c_str());
    }
    // Must be in place before onBody() feeds the first bytes, as the interval counts from the
    // start of the body.
    splitter_ = MetaintSplitter(metaint);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        headers_ = headers;
        headersDone_ = true;
        // The first error recorded is kept.
        if (error && !error_) {
            error_ = error;
            errorText_ = "server answered " + std::to_string(status);
        }
    }
    changed_.notify_all();
    if (error)
        return false;
    // Called without the mutex, so the handler may use accessors such as headers(), which lock it.
    // Waiters were woken above and may run before this call is done.
    events_.onHeaders(headers);
    return true;
}

// Body bytes go through the splitter, which hands them back through audio() and metadata(). A
// return of 0 makes curl end the transfer, after an error status or a failed push.
size_t Connection::onBody(char* data, size_t size, size_t count, void* userdata)
{
    auto* self = static_cast<Connection*>(userdata);
    size_t n = size * count;
    if (!self->headersSeen_) {
        self->headersSeen_ = true;
        if (!self->headersComplete(self->easy_))
            return 0;
    }
    self->splitter_.feed(reinterpret_cast<const uint8_t*>(data), n, *self);
    return self->pushFailed_ ? 0 : n;
}

void Connection::audio(const uint8_t* data, size_t size)
{
    if (pushFailed_ || size == 0)
        return;
    if (!pushAudio(data, size)) {
        // Remembered because one feed() can deliver several pieces; the rest are then dropped and
        // onBody() reports the failure to curl.
        pushFailed_ = true;
        return;
    }
    // Counts audio only, not metadata, so the position given to onMetadata() matches the stream
    // the reader sees. With an interval of 16000 the first block is reported at 16000.
    audioPosition_ += size;
    events_.onData(data, size);
}

void Connection::metadata(const uint8_t* data, size_t size)
{
    if (!pushFailed_)
        events_.onMetadata(audioPosition_, metadataText(data, size));
}

// Blocks the network thread, inside curl's write callback, until every byte is stored. A piece
// larger than the free room goes in by portions as the reader drains the ring. Returns false only
// on a stop.
bool Connection::pushAudio(const uint8_t* data, size_t size)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (size > 0) {
        changed_.wait(lock, [&] { return fill_ < ring_.size() || stopping_; });
        if (stopping_)
            return false;
        // Worked out afresh after each wait, since read() and setCapacity() may have moved or
        // replaced the ring meanwhile. With a ring of 10, readPos_ 7 and fill_ 2, writing 5 bytes
        // starts at 9: one goes there and four at the start.
        size_t n = std::min(size, ring_.size() - fill_);
        size_t at = (readPos_ + fill_) % ring_.size();
        size_t first = std::min(n, ring_.size() - at);
        memcpy(ring_.data() + at, data, first);
        memcpy(ring_.data(), data + first, n - first);
        fill_ += n;
        downloaded_ += n;
        data += n;
        size -= n;
        lastProgress_ = std::chrono::steady_clock::now();
        changed_.notify_all();
    }
    return true;
}

bool Connection::stalled()
{
    // curl's own low-speed check averages over several seconds, so a burst followed by silence
    // would keep a dead connection open for long; this one counts from the last byte. A full
    // buffer is no stall: the wait for room happens inside curl_multi_perform, which refreshes
    // the time when it returns.
    std::lock_guard<std::mutex> lock(mutex_);
    return std::chrono::steady_clock::now() - lastProgress_ > std::chrono::milliseconds(settings_.timeoutMs);
}

// A non-zero return makes curl abort, which lets stop() take effect while curl is still inside
// curl_multi_perform().
int Connection::onProgress(void* userdata, int64_t, int64_t, int64_t, int64_t)
{
    return static_cast<Connection*>(userdata)->abort_ ? 1 : 0;
}

// The first matching branch gives the reason, so our own causes are tested before curl's code,
// which would only show an aborted transfer. Once headers were seen, a broken download passes on
// no error here: it simply ends.
void Connection::finish(int result, void* curl)
{
    auto rc = static_cast<CURLcode>(result);
    int error = 0;
    std::string text;
    if (abort_) {
        // Stopped by the stream: not an error.
    } else if (headerTooLarge_) {
        logLine("%s sent more than %zu bytes of headers; refused", redacted(url_).c_str(), kMaxHeaderBytes);
        error = BASS_ERROR_UNKNOWN;
        text = "the server's headers are too large";
    } else if (!headersSeen_ && rc == CURLE_OUT_OF_MEMORY) {
        // curl 7.88 reports a header line above its 100 KB limit this way.
        logLine("%s sent an oversized header line (or memory ran out); refused", redacted(url_).c_str());
        error = BASS_ERROR_UNKNOWN;
        text = "the server's headers are too large";
    } else if (!headersSeen_) {
        long connectCode = 0;
        curl_easy_getinfo(static_cast<CURL*>(curl), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        // The transfer succeeded without a body, so onBody() never ran and the headers are still
        // to be handled.
        if (rc == CURLE_OK) {
            headersSeen_ = true;
            headersComplete(curl);  // sets the error of an HTTP error status
        } else if (connectCode >= 400) {
            logLine("the proxy refused %s with %ld", redacted(url_).c_str(), connectCode);
            error = BASS_ERROR_FILEOPEN;
            text = "the proxy answered " + std::to_string(connectCode);
        } else {
            logLine("cannot open %s: %s", redacted(url_).c_str(), curl_easy_strerror(rc));
            error = errorForCurl(rc);
            text = reasonForCurl(rc);
        }
    } else if (stalled_) {
        logLine("nothing came from %s for %d ms; the download ended", redacted(url_).c_str(), settings_.timeoutMs);
    } else if (rc != CURLE_OK && !pushFailed_ && !errorCode()) {
        logLine("download of %s ended: %s", redacted(url_).c_str(), curl_easy_strerror(rc));
    }
    endWith(error, text);
}

void Connection::run()
{
    markLibraryThread();
    nameThisThread("sa-network");
    // OpenSSL writes to the socket with write(); a peer that closed must not kill the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to this thread alone; the application's own signal handling is untouched.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    if (hls_) {
        runHls();
        return;
    }

    CURL* curl = curl_easy_init();
    CURLM* multi = curl_multi_init();
    if (!curl || !multi) {
        if (curl)
            curl_easy_cleanup(curl);
        if (multi)
            curl_multi_cleanup(multi);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The flags are set together, so a creator waiting for headers wakes to Failed and a
            // reader gets 0 instead of blocking.
            error_ = BASS_ERROR_MEM;
            ended_ = true;
            headersDone_ = true;
        }
        changed_.notify_all();
        events_.onEnd();
        return;
    }
    easy_ = curl;
    // The request header asks the server for in-band titles; the alias makes curl accept the
    // status line "ICY 200 OK" as an HTTP 200.
    curl_slist* requestHeaders = curl_slist_append(nullptr, "Icy-MetaData: 1");
    curl_slist* aliases = curl_slist_append(nullptr, "ICY 200 OK");
    // Rounded up to whole seconds: 5000 ms gives 5 and 100 ms gives 1. It must not reach 0, which
    // would switch curl's low-speed check off.
    const long timeoutSeconds = std::max(1L, (static_cast<long>(settings_.timeoutMs) + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    // Limits redirects as well as the first address, so a server cannot send the client on to a
    // file: URL.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders);
    curl_easy_setopt(curl, CURLOPT_HTTP200ALIASES, aliases);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.timeoutMs));
    // A server that accepted the connection and then stalls is caught here, not by the connect
    // time-out; a stream never ends, so there is no overall time-out.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Connection::onHeaderLine);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Connection::onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Connection::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    std::string proxyUrl;
    applyNetSettings(curl, settings_, proxyUrl);
    curl_multi_add_handle(multi, curl);
    {
        // From here stop() can wake the poll. A stop that came earlier has already set abort_,
        // which the loop tests before its first round.
        std::lock_guard<std::mutex> lock(multiMutex_);
        multi_ = multi;
    }

    // Stands if the loop is left before curl reports the transfer as done.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    // Bounds how late a silent connection is noticed: a time-out of 5000 ms polls every 500 ms,
    // 100 ms every 50 and 600000 ms every 1000.
    const int pollMs = std::clamp(settings_.timeoutMs / 10, 50, 1000);
    int running = 1;
    while (running && !abort_) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        if (!running || abort_)
            break;
        if (stalled()) {
            stalled_ = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
    }
    // Read before the easy handle is removed, since curl's messages do not outlive that.
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    // The loop gave up by itself, so curl has no result of its own; this one lets finish() report
    // a time-out if no headers had come.
    if (stalled_)
        result = CURLE_OPERATION_TIMEDOUT;
    {
        // Cleared under the lock before the handle is destroyed, so stop() either wakes a live
        // handle or finds null.
        std::lock_guard<std::mutex> lock(multiMutex_);
        multi_ = nullptr;
    }
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    // finish() still queries the easy handle, so that is freed only afterwards.
    finish(result, curl);
    curl_easy_cleanup(curl);
    easy_ = nullptr;
    // curl does not copy these lists, so they must last until the handle that uses them is gone.
    curl_slist_free_all(requestHeaders);
    curl_slist_free_all(aliases);
}

}  // namespace sa
