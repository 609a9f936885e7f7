/*
 * Holds the staff workspace's store writes. Each one ignores its arguments and throws
 * std::runtime_error through unavailable() once it runs, so awaiting any of them always ends in
 * that exception and never in a completed write.
 */
#include "app/staff/workspace/staff_store_writes.h"

#include "app/store/velmora_store.h"

#include <stdexcept>

namespace velmora::staff_writes {

namespace {

// [[noreturn]] lets the callers below follow this call with nothing but co_return.
[[noreturn]] void unavailable()
{
    throw std::runtime_error("This action is not available yet.");
}

} // namespace

QCoro::Task<> deleteStudentRecord(VelmoraStore&, QString)
{
    unavailable();
    // The co_return makes the function a coroutine, so the throw happens inside the coroutine body
    // and reaches the caller through the Task, not from the call expression itself.
    co_return;
}

QCoro::Task<> deleteApplicationCase(VelmoraStore&, QString, QString)
{
    unavailable();
    co_return;
}

QCoro::Task<> upsertStaffTask(VelmoraStore&, StaffTaskEntry)
{
    unavailable();
    co_return;
}

QCoro::Task<> upsertTestimonial(VelmoraStore&, TestimonialEntry)
{
    unavailable();
    co_return;
}

QCoro::Task<> upsertAdvisorAdmin(VelmoraStore&, QString, bool, QString, std::optional<QString>, QString)
{
    unavailable();
    co_return;
}

} // namespace velmora::staff_writes
