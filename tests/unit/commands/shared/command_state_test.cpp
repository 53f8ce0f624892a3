// The groups' shared state is made once, as the application is assembled:
// afterwards the accessors hand out the same objects and allocate nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "commands/shared/builtin.hpp"
#include "commands/shared/resource_table.hpp"
#include "group_fixture.hpp"
#include "window/registry.hpp"

namespace {

// Allocations made on this thread while counting is on.
thread_local bool counting = false;
thread_local int allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace ostrel::commands {
namespace {

TEST(CommandState, MadeOnceThenFoundWithoutAllocating) {
  const auto app = testing::make_app(std::make_shared<const config::ShellContext>());
  create_command_state(app);
  const auto* tables = resource_tables(app).get();
  const auto* registry = window::registry_of(app).get();

  allocations = 0;
  counting = true;
  const bool same = resource_tables(app).get() == tables && window::registry_of(app).get() == registry;
  counting = false;
  EXPECT_TRUE(same);
  EXPECT_EQ(allocations, 0);
}

}  // namespace
}  // namespace ostrel::commands
