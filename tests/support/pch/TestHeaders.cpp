// The precompiled GoogleTest and GoogleMock headers of the test executables are made with this
// file's flags; the file itself has nothing to compile.
