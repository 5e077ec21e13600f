#include "geometry/thread_scratch.h"

#include <pthread.h>

#include <new>

namespace thread_scratch_detail {

namespace {

pthread_key_t g_key;
bool g_key_made = false;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void delete_all(void* head)
{
    for (Node* n = static_cast<Node*>(head); n;) {
        Node* next = n->next;
        delete n;
        n = next;
    }
}

void make_key()
{
    g_key_made = pthread_key_create(&g_key, &delete_all) == 0;
}

}  // namespace

void adopt(Node* node)
{
    // Unlike a thread_local's destructor, a key's value that cannot be set says so.
    (void)pthread_once(&g_once, &make_key);
    if (g_key_made) {
        node->next = static_cast<Node*>(pthread_getspecific(g_key));
        if (pthread_setspecific(g_key, node) == 0) return;
    }
    delete node;
    throw std::bad_alloc();
}

}  // namespace thread_scratch_detail
