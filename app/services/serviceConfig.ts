// Where the service API lives. The export may name another host (a test service) through
// EXPO_PUBLIC_NUVRA_API_HOST, matching the host build's NUVRA_API_HOST.
export const API_HOST: string = process.env.EXPO_PUBLIC_NUVRA_API_HOST || 'api.nuvratv.one';
export const API_BASE_URL = `https://${API_HOST}/v1`;

/** Secure-store key of the device's refresh token. */
export const DEVICE_TOKEN_KEY = 'nuvra.device.token';
