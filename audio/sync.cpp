// The sync thread owns the queue of stream events; it runs the user's sync callbacks one at a
// time and frees channels that ended with BASS_STREAM_AUTOFREE.
#include "sync.h"

#include "channel.h"
#include "errors.h"
#include "log.h"
#include "threadname.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace sa {

namespace {

constexpr DWORD kFreeEvent = 0xFFFFFFFF;

struct Event {
    DWORD channel;
    DWORD type;
    DWORD data;
};

// One per BASS_Init; a thread that is told to stop from inside its own callback finishes on its
// own and keeps its queue alive through the shared pointer.
struct Dispatcher {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Event> events;
    bool stop = false;
    std::thread thread;
};

std::mutex current_mutex;
std::shared_ptr<Dispatcher> current;

void dispatch(const Event& event)
{
    std::shared_ptr<Channel> channel = findChannel(event.channel);
    if (!channel)
        return;
    if (event.type == kFreeEvent) {
        freeChannel(event.channel);
        return;
    }
    std::vector<SyncEntry> due;
    {
        std::lock_guard<std::mutex> lock(channel->syncMutex);
        for (auto it = channel->syncs.begin(); it != channel->syncs.end();) {
            if (it->type == event.type) {
                due.push_back(*it);
                if (it->oneTime) {
                    it = channel->syncs.erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
    for (const SyncEntry& sync : due)
        sync.proc(sync.handle, event.channel, event.data, sync.user);
    if (event.type == BASS_SYNC_END && (channel->flags & BASS_STREAM_AUTOFREE))
        freeChannel(event.channel);
}

void run(std::shared_ptr<Dispatcher> self)
{
    nameThisThread("sa-sync");
    std::unique_lock<std::mutex> lock(self->mutex);
    for (;;) {
        self->wake.wait(lock, [&] { return self->stop || !self->events.empty(); });
        if (self->stop)
            return;
        Event event = self->events.front();
        self->events.pop_front();
        lock.unlock();
        dispatch(event);
        lock.lock();
    }
}

void post(const Event& event)
{
    std::shared_ptr<Dispatcher> d;
    {
        std::lock_guard<std::mutex> lock(current_mutex);
        d = current;
    }
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->events.push_back(event);
    }
    d->wake.notify_one();
}

}  // namespace

void syncThreadStart()
{
    auto d = std::make_shared<Dispatcher>();
    d->thread = std::thread(run, d);
    std::lock_guard<std::mutex> lock(current_mutex);
    current = d;
}

void syncThreadStop()
{
    std::shared_ptr<Dispatcher> d;
    {
        std::lock_guard<std::mutex> lock(current_mutex);
        d.swap(current);
    }
    if (!d)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
    }
    d->wake.notify_all();
    if (d->thread.get_id() == std::this_thread::get_id())
        d->thread.detach();  // BASS_Free from inside a sync callback
    else
        d->thread.join();
}

void postSync(DWORD channel, DWORD type, DWORD data)
{
    post({channel, type, data});
}

void postFree(DWORD channel)
{
    post({channel, kFreeEvent, 0});
}

}  // namespace sa

using namespace sa;

extern "C" {

HSYNC BASS_ChannelSetSync(DWORD handle, DWORD type, QWORD param, SYNCPROC* proc, void* user)
{
    (void)param;
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return 0;
    DWORD kind = type & 0x00FFFFFF;
    if (!proc)
        return fail<HSYNC>(BASS_ERROR_ILLPARAM, 0);
    if (kind != BASS_SYNC_END && kind != BASS_SYNC_META && kind != BASS_SYNC_OGG_CHANGE && kind != BASS_SYNC_STALL)
        return fail<HSYNC>(BASS_ERROR_ILLTYPE, 0);
    // BASS_SYNC_MIXTIME asks for the callback on the mixing thread; ours always run on the sync
    // thread, which keeps user code out of the audio callback.
    SyncEntry entry{newHandle(), kind, (type & BASS_SYNC_ONETIME) != 0, proc, user};
    std::lock_guard<std::mutex> lock(channel->syncMutex);
    channel->syncs.push_back(entry);
    return succeed(entry.handle);
}

BOOL BASS_ChannelRemoveSync(DWORD handle, HSYNC sync)
{
    std::shared_ptr<Channel> channel = findChannel(handle);
    if (!channel)
        return FALSE;
    std::lock_guard<std::mutex> lock(channel->syncMutex);
    for (auto it = channel->syncs.begin(); it != channel->syncs.end(); ++it) {
        if (it->handle == sync) {
            channel->syncs.erase(it);
            return succeed(TRUE);
        }
    }
    return fail(BASS_ERROR_HANDLE, FALSE);
}

}  // extern "C"
