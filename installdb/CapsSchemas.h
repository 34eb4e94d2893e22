// Schema tables of the databases built on CapsiDataStore by this layer: entry N-1 holds the
// statements of schema version N, and a null entry ends each table.
#pragma once

// gCapsSchemas is the schema table of "caps.db": versions 1 and 2.
extern const char* const* const gCapsSchemas[];

// gPcdSchemas is the schema table of the payload cache "pcd.db": version 1 and an empty version 2.
extern const char* const* const gPcdSchemas[];

// gHbSchemas is the schema table of the shared cache "cache.db": version 1 and an empty version 2.
extern const char* const* const gHbSchemas[];

// gPdbSchemas is the schema table of the product database "pdb.db": version 1 only.
extern const char* const* const gPdbSchemas[];
