# The discovery answer parser (datagrams from anyone on the network). Seeds in
# corpus/fuzz_lumo_answer/ were written by make_lumo_seeds.py: the answers a
# device sends for a search and a remote scan over both families, and each
# kind of damaged answer the parser must drop or cut.
vantrel_fuzzer(fuzz_lumo_answer SOURCES lumo_answer_fuzz.cpp LIBS vtl_discovery)
