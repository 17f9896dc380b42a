// The thread's stack of entered interpreters and the test interpreter.
#include "runtime/object/vm.h"

#include <utility>
#include <vector>

#include "runtime/bootstrap/context.h"

namespace dz {

namespace {
thread_local std::vector<VirtualMachine*> t_entered;
// Set for good once the thread enters an interpreter (read by the
// allocation-failure handler, which must not touch t_entered).
thread_local bool t_ran_python = false;
}

VirtualMachine* current_vm() { return t_entered.empty() ? nullptr : t_entered.back(); }

void enter_vm(VirtualMachine* vm) {
    t_entered.push_back(vm);
    t_ran_python = true;
}

void leave_vm(VirtualMachine* vm) {
    for (size_t i = t_entered.size(); i-- > 0;)
        if (t_entered[i] == vm) {
            t_entered.erase(t_entered.begin() + static_cast<long>(i));
            return;
        }
}

VirtualMachine* previous_entered_vm(const VirtualMachine* vm) {
    for (size_t i = t_entered.size(); i-- > 0;)
        if (t_entered[i] != vm) return t_entered[i];
    return nullptr;
}

std::vector<VirtualMachine*> take_entered_vms() { return std::exchange(t_entered, {}); }

void restore_entered_vms(std::vector<VirtualMachine*> saved) { t_entered = std::move(saved); }

bool has_entered_vm() { return !t_entered.empty(); }

bool thread_ran_python() { return t_ran_python; }

ScopedTestVm::ScopedTestVm() {
    vm_.ctx = &global_context();
    enter_vm(&vm_);
}

ScopedTestVm::~ScopedTestVm() { leave_vm(&vm_); }

}  // namespace dz
