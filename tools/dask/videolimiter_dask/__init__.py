"""videolimiter-dask: one long file, or a folder of files, limited by
`videolimiter` on the workers of a Dask cluster."""
