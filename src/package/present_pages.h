#pragma once
#include <stdint.h>

// A fresh block's pages are made present by the first write into each, one fault at
// a time: where each fault costs the host too, as in a virtual machine, a 256 MiB
// read spends more on its faults than on its copy. Faults taken on several cores at
// once cost little more than one.

// Under Wine a thread takes a few milliseconds to start: each must have at least
// PRESENT_PAGES_BYTES_PER_THREAD to make present to pay for it, and beyond
// PRESENT_PAGES_MAX_THREADS the starts cost more than the faults they share. Both
// by measurement (bench/launcher/present_pages_bench.cpp).
const uint64_t PRESENT_PAGES_BYTES_PER_THREAD = 16u << 20;
const uint32_t PRESENT_PAGES_MAX_THREADS = 8;

// How many threads, the caller's among them, should make the pages of a block of
// length bytes present on a process that may run on cores cores: one for each
// PRESENT_PAGES_BYTES_PER_THREAD, no more than the cores or
// PRESENT_PAGES_MAX_THREADS; 1 (nothing is done: the block's filling takes the
// faults) for a block under twice PRESENT_PAGES_BYTES_PER_THREAD or on one core.
uint32_t PresentPagesThreads(uint64_t length, uint32_t cores);

// The cores this process may run on; at least 1.
uint32_t AvailableCores();

// Writes a zero into every page of block, from threads threads at once, the
// caller's among them, and returns when all are done. For a block whose bytes are
// not yet anyone's: it changes them. A thread that cannot be started leaves its
// pages to whoever fills the block; with threads at most 1 nothing is done.
void MakePagesPresent(unsigned char* block, uint64_t length, uint32_t threads);
