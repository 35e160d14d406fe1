// A promise that resolves after the given time; shared by the services that poll.
export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
