// Shared fixtures for the test suites live beside this file.
namespace orvex_test_support {}
