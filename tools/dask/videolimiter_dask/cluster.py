"""The Dask client: a cluster by address, or a local one of worker processes."""

import contextlib
from typing import Iterator, Optional

import cloudpickle
from distributed import Client, LocalCluster

from videolimiter_dask import tasks


@contextlib.contextmanager
def connect(scheduler: Optional[str], workers: int) -> Iterator[Client]:
    # The workers need not have this package: the task code travels with the task.
    cloudpickle.register_pickle_by_value(tasks)
    if scheduler:
        with Client(scheduler) as client:
            yield client
        return
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None, silence_logs=50) as cluster, \
            Client(cluster) as client:
        yield client


def worker_threads(client: Client) -> int:
    return max(1, sum(client.nthreads().values()))
