import { Image, StyleSheet, Text, View } from 'react-native';

import { C } from '../components/theme';

const APP_ICON = require('../assets/images/nuvra-icon.png');

export default function Home() {
  return (
    <View style={styles.screen}>
      <Image source={APP_ICON} style={styles.icon} accessibilityIgnoresInvertColors />
      <Text accessibilityRole="header" style={styles.title}>
        NUVRA
      </Text>
    </View>
  );
}

const styles = StyleSheet.create({
  screen: {
    flex: 1,
    alignItems: 'center',
    justifyContent: 'center',
    backgroundColor: C.bg,
  },
  icon: { width: 72, height: 72, marginBottom: 20 },
  title: {
    fontFamily: 'Sora_700Bold',
    fontSize: 48,
    letterSpacing: 6,
    color: C.ink,
  },
});
