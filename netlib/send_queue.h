#pragma once
// Operations on the session's fixed send queue (the pool of ten packets inside
// NetSession). Every function except the lock itself expects the caller to
// hold the queue's lock; the socket calls made here never block.

#include <pthread.h>

#include "netlib/net_session.h"

namespace vtl::netlib {

class QueueLock {
  public:
    explicit QueueLock(SendQueue& queue) : queue_(queue) { pthread_mutex_lock(&queue_.lock); }
    ~QueueLock() { pthread_mutex_unlock(&queue_.lock); }
    QueueLock(const QueueLock&) = delete;
    QueueLock& operator=(const QueueLock&) = delete;

  private:
    SendQueue& queue_;
};

void initQueue(SendQueue& queue);
void destroyQueue(SendQueue& queue);

// The first free pool node, marked in use; null when all ten are taken.
SendQueueNode* takeNode(SendQueue& queue);
// Appends `node`. A fifth talk-audio packet pushes out the oldest one that has
// not started to go out, so late audio never piles up.
void enqueue(SendQueue& queue, SendQueueNode* node);
void removeNode(SendQueue& queue, SendQueueNode* node);
// Drops everything that has not started to go out; a partly sent head stays
// so the peer never sees half a message followed by another.
void flush(SendQueue& queue);
// Drops everything, the partly sent head too; only for a socket being closed.
void clearQueue(SendQueue& queue);

enum class SendStep { Ok, Failed };
// Hands the head's unsent bytes to one non-blocking send.
SendStep sendStep(SendQueue& queue, int socket);

}  // namespace vtl::netlib
