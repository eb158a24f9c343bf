/*
 * Keeps outgoing packets in a fixed pool of ten nodes linked as a FIFO: takeNode hands out a free
 * node, enqueue appends it, and sendStep feeds the head's unsent bytes to one non-blocking send
 * per call, unlinking the head once it is fully out. headSent counts progress on the head alone,
 * so removeNode clears it whenever the head changes. Every function here expects the caller to
 * hold the queue's lock.
 */
#include "netlib/send_queue.h"

#include <sys/socket.h>

#include <cerrno>

namespace vtl::netlib {

void initQueue(SendQueue& queue) {
    pthread_mutex_init(&queue.lock, nullptr);
    queue.head = queue.tail = nullptr;
    queue.count = 0;
    queue.mediaCount = 0;
    queue.headSent = 0;
}

void destroyQueue(SendQueue& queue) {
    pthread_mutex_destroy(&queue.lock);
}

SendQueueNode* takeNode(SendQueue& queue) {
    for (SendQueueNode& node : queue.pool) {
        if (!node.inUse) {
            node.inUse = 1;
            node.previous = node.next = nullptr;
            return &node;
        }
    }
    return nullptr;
}

void enqueue(SendQueue& queue, SendQueueNode* node) {
    // With four media packets already waiting, the oldest media node not yet started is dropped
    // first, so at most four stay queued; a partly sent head is skipped, since dropping it would
    // cut a message in half.
    if (node->kind == kNetNodeMedia && queue.mediaCount >= kNetMaxMediaQueued) {
        for (SendQueueNode* old = queue.head; old; old = old->next) {
            const bool startedHead = old == queue.head && queue.headSent > 0;
            if (old->kind == kNetNodeMedia && !startedHead) {
                removeNode(queue, old);
                break;
            }
        }
    }
    node->next = nullptr;
    node->previous = queue.tail;
    if (queue.tail) {
        queue.tail->next = node;
    } else {
        queue.head = node;
    }
    queue.tail = node;
    ++queue.count;
    if (node->kind == kNetNodeMedia) ++queue.mediaCount;
}

void removeNode(SendQueue& queue, SendQueueNode* node) {
    if (node->previous) {
        node->previous->next = node->next;
    } else {
        queue.head = node->next;
        // Whatever becomes the head has not started yet.
        queue.headSent = 0;
    }
    if (node->next) {
        node->next->previous = node->previous;
    } else {
        queue.tail = node->previous;
    }
    node->previous = node->next = nullptr;
    node->inUse = 0;
    --queue.count;
    if (node->kind == kNetNodeMedia) --queue.mediaCount;
}

void flush(SendQueue& queue) {
    SendQueueNode* keep = queue.headSent > 0 ? queue.head : nullptr;
    SendQueueNode* node = keep ? keep->next : queue.head;
    while (node) {
        SendQueueNode* next = node->next;
        removeNode(queue, node);
        node = next;
    }
}

void clearQueue(SendQueue& queue) {
    while (queue.head)
        removeNode(queue, queue.head);
    queue.headSent = 0;
}

SendStep sendStep(SendQueue& queue, int socket) {
    SendQueueNode* head = queue.head;
    if (!head || socket < 0) return SendStep::Ok;
    // Example: with 4096 of a 5120-byte packet sent, 1024 are left; a short write only advances
    // headSent, and the rest goes out on later calls.
    const uint32_t left = head->totalLength - queue.headSent;
    const ssize_t sent =
        ::send(socket, head->packet + queue.headSent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return SendStep::Ok;
        return SendStep::Failed;
    }
    queue.headSent += uint32_t(sent);
    if (queue.headSent >= head->totalLength) removeNode(queue, head);
    return SendStep::Ok;
}

}  // namespace vtl::netlib
