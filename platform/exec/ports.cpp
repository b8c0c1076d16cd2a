// exec message ports. A port is a list of messages plus the task and signal bit to
// raise when one arrives. Programs build ports by hand on their stacks (no constructor
// runs), so no port can carry a lock of its own, and programs (and the platform) walk
// a port's list by hand inside Forbid/Permit, as the system always allowed. So the lock
// that guards every port's list is the forbid lock itself: a task that forbids already
// holds it, and every other task takes it for the moment it links or unlinks a message.
// It is never held while waiting. Messages travel by reference; nothing
// here copies or frees one.
#include "private.h"

namespace marsh::exec {

namespace {

// The low two bits of mp_Flags say what an arrival does; the others are the owner's.
constexpr UBYTE ARRIVAL_ACTION = 3;

class PortListGuard {
public:
    PortListGuard() : taken(currentTask()->forbidNest == 0)
    {
        if (taken)
            forbidLock().lock();
    }
    ~PortListGuard()
    {
        if (taken)
            forbidLock().unlock();
    }
    PortListGuard(const PortListGuard &) = delete;
    PortListGuard &operator=(const PortListGuard &) = delete;

private:
    bool taken;
};

// The port is signalled before its list is let go: once the message can be taken, the
// receiver may delete the port (or end) at any moment, so nothing of the port may be
// read after that.
void queueMessage(struct MsgPort *port, struct Message *message)
{
    PortListGuard guard;
    AddTail(&port->mp_MsgList, &message->mn_Node);
    if ((port->mp_Flags & ARRIVAL_ACTION) == PA_SIGNAL && port->mp_SigTask)
        Signal(static_cast<struct Task *>(port->mp_SigTask), 1u << port->mp_SigBit);
}

}  // namespace

}  // namespace marsh::exec

using namespace marsh::exec;

void PutMsg(struct MsgPort *port, struct Message *message)
{
    message->mn_Node.ln_Type = NT_MESSAGE;
    queueMessage(port, message);
}

struct Message *GetMsg(struct MsgPort *port)
{
    PortListGuard guard;
    return reinterpret_cast<struct Message *>(RemHead(&port->mp_MsgList));
}

// Without a reply port the sender asked for no answer; marking the message replied is
// all that is left to do.
void ReplyMsg(struct Message *message)
{
    message->mn_Node.ln_Type = NT_REPLYMSG;
    if (message->mn_ReplyPort)
        queueMessage(message->mn_ReplyPort, message);
}

struct Message *WaitPort(struct MsgPort *port)
{
    for (;;) {
        struct Message *first = nullptr;
        {
            PortListGuard guard;
            if (!IsListEmpty(&port->mp_MsgList))
                first = reinterpret_cast<struct Message *>(port->mp_MsgList.lh_Head);
        }
        // Taking the list's lock passed the forbid gate as well: a message replied by a
        // task that forbade before replying is looked at only after that task has ended.
        if (first)
            return first;
        Wait(1u << port->mp_SigBit);
    }
}

struct MsgPort *CreateMsgPort(void)
{
    auto *port = static_cast<struct MsgPort *>(AllocVec(sizeof(struct MsgPort), MEMF_PUBLIC | MEMF_CLEAR));
    if (!port)
        return nullptr;
    BYTE bit = AllocSignal(-1);
    if (bit < 0) {
        FreeVec(port);
        return nullptr;
    }
    port->mp_Node.ln_Type = NT_MSGPORT;
    port->mp_Flags = PA_SIGNAL;
    port->mp_SigBit = UBYTE(bit);
    port->mp_SigTask = FindTask(nullptr);
    NewList(&port->mp_MsgList);
    return port;
}

void DeleteMsgPort(struct MsgPort *port)
{
    if (!port)
        return;
    FreeSignal(port->mp_SigBit);
    FreeVec(port);
}
