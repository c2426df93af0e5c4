<?xml version="1.0" encoding="UTF-8"?>
<!-- Every rule of GİB's main Schematron, on GİB's compiled stylesheet as published: its patterns as GİB's
     own root template runs them, then the rules outside any pattern (mode M0), which that template
     never applies. The result holds the SVRL report of both; failed asserts are svrl:failed-assert
     wherever they stand. -->
<xsl:stylesheet xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
                xmlns:svrl="http://purl.oclc.org/dsdl/svrl" version="2.0">
  <xsl:import href="WalkEveryNode.xslt"/>
  <xsl:import href="../ubl-tr/schematron/phive-compiled/UBL-TR_Main_Schematron.xslt"/>

  <!-- Where a rule on an attribute failed: GİB's path mode knows elements only, and would give the
       attribute's value instead of its place. -->
  <xsl:template match="@*" mode="schematron-select-full-path">
    <xsl:apply-templates mode="schematron-get-full-path" select="parent::*"/>
    <xsl:text>/@</xsl:text>
    <xsl:value-of select="name()"/>
  </xsl:template>

  <xsl:template match="/">
    <svrl:schematron-output>
      <xsl:apply-imports/>
      <svrl:active-pattern id="general" name="general"/>
      <xsl:apply-templates mode="M0" select="/*"/>
    </svrl:schematron-output>
  </xsl:template>
</xsl:stylesheet>
