// Where the service API lives. The export may name another host (a test service) through
// EXPO_PUBLIC_NUVRA_API_HOST, matching the host build's NUVRA_API_HOST.
export const API_HOST: string = process.env.EXPO_PUBLIC_NUVRA_API_HOST || 'api.nuvratv.one';
export const API_BASE_URL = `https://${API_HOST}/v1`;

// The service's web and download site, named in the texts that send the user to download a
// new version by hand. EXPO_PUBLIC_NUVRA_SITE_HOST matches the host build's NUVRA_SITE_HOST.
export const SITE_HOST: string = process.env.EXPO_PUBLIC_NUVRA_SITE_HOST || 'nuvratv.one';

/** Secure-store key of the device's refresh token. */
export const DEVICE_TOKEN_KEY = 'nuvra.device.token';
